Lit and textured: the default shader's lighting times texture 0, for the sample games'
textured materials.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
attribute vec3 vertex_normal;
attribute vec2 vertex_texcoords0;
attribute vec4 vertex_color;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
uniform mat4 camerainversematrix;
uniform mat3 camerainversenormalmatrix;
varying vec3 eyeposition;
varying vec3 eyenormal;
varying vec4 color;
varying vec2 uv;

void main()
{
	mat4 m = entitymatrix;
	vec4 instancecolor = vec4(m[0][3], m[1][3], m[2][3], m[3][3]);
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	vec4 world = m * vec4(vertex_position.xyz, 1.0);
	eyeposition = (camerainversematrix * world).xyz;
	eyenormal = camerainversenormalmatrix * (mat3(m) * vertex_normal);
	color = vertex_color * instancecolor;
	uv = vertex_texcoords0;
	gl_Position = projectioncameramatrix * world;
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
uniform vec4 lighting_ambient;
uniform vec4 materialcolordiffuse;
uniform vec4 materialcolorspecular;
uniform vec4 lightposition[4];
uniform vec3 lightdirection[4];
uniform vec4 lightcolor[4];
uniform vec4 lightspecular[4];
uniform float lightrange[4];
uniform vec2 lightingconeanglescos[4];
varying vec3 eyeposition;
varying vec3 eyenormal;
varying vec4 color;
varying vec2 uv;

void main()
{
	vec3 n = eyenormal;
	if (dot(n, n) > 0.0) n = normalize(n);
	vec3 toeye = -eyeposition;
	if (dot(toeye, toeye) > 0.0) toeye = normalize(toeye);
	vec3 diffuse = lighting_ambient.rgb;
	vec3 specular = vec3(0.0);
	for (int i = 0; i < 4; i++) {
		if (dot(lightcolor[i].rgb, lightcolor[i].rgb) + dot(lightspecular[i].rgb, lightspecular[i].rgb) == 0.0) continue;
		vec3 l;
		float attenuation = 1.0;
		if (lightposition[i].w == 0.0) {
			l = -lightdirection[i];
		} else {
			l = lightposition[i].xyz - eyeposition;
			float d = length(l);
			if (lightrange[i] > 0.0) attenuation = clamp(1.0 - d / lightrange[i], 0.0, 1.0);
			vec2 cone = lightingconeanglescos[i];
			if (cone.x < cone.y && d > 0.0) {
				vec3 axis = lightdirection[i];
				float cosangle = dot(normalize(axis), -l / d);
				attenuation *= clamp((cosangle - cone.x) / (cone.y - cone.x), 0.0, 1.0);
			}
		}
		if (dot(l, l) == 0.0) continue;
		l = normalize(l);
		float lambert = max(dot(n, l), 0.0);
		diffuse += lightcolor[i].rgb * lambert * attenuation;
		if (lambert > 0.0) {
			vec3 h = normalize(l + toeye);
			specular += lightspecular[i].rgb * pow(max(dot(n, h), 0.0), 32.0) * attenuation;
		}
	}
	vec4 base = color * materialcolordiffuse * texture2D(texture0, uv);
	gl_FragColor = vec4(diffuse * base.rgb + specular * materialcolorspecular.rgb, base.a);
}
