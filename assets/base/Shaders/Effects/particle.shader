Particles: vertex colour times instance colour times a soft round mask made from the
texture coordinates, without a texture. The emitter's frame-blend value in the normal is
not used.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
attribute vec2 vertex_texcoords0;
attribute vec4 vertex_color;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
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
	color = vertex_color * instancecolor;
	uv = vertex_texcoords0;
	gl_Position = projectioncameramatrix * (m * vec4(vertex_position.xyz, 1.0));
}

@OpenGL2.Fragment
#version 120
varying vec4 color;
varying vec2 uv;

void main()
{
	float r = length(uv - vec2(0.5)) * 2.0;
	float mask = 1.0 - smoothstep(0.5, 1.0, r);
	gl_FragColor = vec4(color.rgb, color.a * mask);
}
