Debug view of solid shapes: a head-light from the camera, no textures.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
attribute vec3 vertex_normal;
attribute vec2 vertex_texcoords0;
attribute vec4 vertex_color;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
uniform mat3 camerainversenormalmatrix;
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
	eyenormal = camerainversenormalmatrix * (mat3(m) * vertex_normal);
	color = vertex_color * instancecolor;
	uv = vertex_texcoords0;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position.xyz, 1.0));
}

@OpenGL2.Fragment
#version 120
uniform vec4 lighting_ambient;
uniform vec4 materialcolordiffuse;
varying vec3 eyenormal;
varying vec4 color;
varying vec2 uv;

void main()
{
	vec3 n = eyenormal;
	if (dot(n, n) > 0.0) n = normalize(n);
	vec4 base = color * materialcolordiffuse;
	float light = max(dot(n, vec3(0.0, 0.0, 1.0)), 0.0);
	gl_FragColor = vec4((lighting_ambient.rgb + vec3(light)) * base.rgb, base.a);
}
